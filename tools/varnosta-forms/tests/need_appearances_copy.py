# Copies argv[1] to argv[2] with the AcroForm's NeedAppearances set true, so
# that poppler draws its own appearances.
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
if '/AcroForm' in pdf.Root:
    pdf.Root.AcroForm.NeedAppearances = True
pdf.save(sys.argv[2])
